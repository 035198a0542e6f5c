// What the package's native entry points share: a poller that lets R's user interrupt stop a
// long computation without a long jump through C++ frames, and the rule by which an entry
// point turns a C++ exception into an R error only after every C++ object is gone.
#ifndef TAVOLIMBRA_R_GLUE_HPP
#define TAVOLIMBRA_R_GLUE_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <regex>
#include <string>
#include <thread>

#include "tavolimbra/tavolimbra.hpp"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace tvr {

// Answers "has the user asked to stop?" from any thread. Only the thread that made the
// poller (R's thread) ever asks R, at most every 20 ms: R_CheckUserInterrupt runs inside
// R_ToplevelExec, which catches the long jump R takes for a pending interrupt and returns
// false instead. Other threads only read the flag that R's thread set.
class InterruptPoller {
 public:
  InterruptPoller() : owner_(std::this_thread::get_id()) {}
  InterruptPoller(const InterruptPoller&) = delete;
  InterruptPoller& operator=(const InterruptPoller&) = delete;

  bool operator()() {
    if (stop_.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() != owner_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(20)) return false;
    last_ = now;
    if (R_ToplevelExec(check, nullptr) == FALSE) {
      stop_.store(true, std::memory_order_relaxed);
      return true;
    }
    return false;
  }

  bool stopped() const { return stop_.load(std::memory_order_relaxed); }

 private:
  static void check(void*) { R_CheckUserInterrupt(); }

  std::thread::id owner_;
  std::chrono::steady_clock::time_point last_{};
  std::atomic<bool> stop_{false};
};

// The names of the R function's arguments that the core calls cov, nu and max_evaluations.
struct ArgumentNames {
  const char* matrix = "sigma";  // or "corr"
  const char* df = "df";
  const char* budget = "maxevals";
};

// A message of the core in the words of the R functions: their argument names (the matrix,
// nu and the budget as `names` says, the tolerances as abstol and reltol) and R's indexing
// from 1 (lower[0] becomes lower[1], cov[0][1] becomes sigma[1, 2], pivot 0 pivot 1).
inline std::string in_r_words(const std::string& message, const ArgumentNames& names) {
  static const std::regex token(
      R"(\b(lower|upper|mean|cov|corr)\[(\d+)\](?:\[(\d+)\])?|\b(cov|nu|abs_tol|rel_tol|max_evaluations)\b|\bpivot (\d+))");
  auto plus_one = [](const std::string& digits) { return std::to_string(std::stoull(digits) + 1); };
  std::string out;
  auto last = message.cbegin();
  for (std::sregex_iterator it(message.begin(), message.end(), token), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    last = m[0].second;
    if (m[1].matched) {
      const std::string name = m[1] == "cov" ? names.matrix : m[1].str();
      out += name + "[" + plus_one(m[2]);
      if (m[3].matched) out += ", " + plus_one(m[3]);
      out += "]";
    } else if (m[4].matched) {
      const std::string word = m[4];
      out += word == "cov"       ? std::string(names.matrix)
             : word == "nu"      ? std::string(names.df)
             : word == "abs_tol" ? std::string("abstol")
             : word == "rel_tol" ? std::string("reltol")
                                 : std::string(names.budget);
    } else {
      out += "pivot " + plus_one(m[5]);
    }
  }
  out.append(last, message.cend());
  return out;
}

// The text of an R error raised once the C++ work is over. An entry point runs its C++ part
// in a function that catches everything into a Failure, returns, and only then calls
// Rf_error from a frame that holds no object with a destructor.
struct Failure {
  bool failed = false;
  char where[64] = {};  // e.g. "row 3: ", put before the message; empty for a single problem
  char message[1024] = {};

  // The problem a later exception belongs to: "<label> <index + 1>: ".
  void at(const char* label, std::size_t index) {
    std::snprintf(where, sizeof where, "%s %zu: ", label, index + 1);
  }
  void clear_where() { where[0] = '\0'; }
  ArgumentNames names;  // the R names of the core's words in the message
  void set(const char* prefix, const char* what) {
    failed = true;
    std::snprintf(message, sizeof message, "%s%s", prefix, in_r_words(what, names).c_str());
  }
};

// Runs body() and records any exception in `failure`, after the problem it belongs to; an
// interrupt has the plain message "interrupted".
template <class Body>
void guarded(Failure& failure, Body&& body) {
  try {
    body();
  } catch (const tavolimbra::Interrupted&) {
    failure.set("", "interrupted");
  } catch (const std::bad_alloc&) {
    failure.set(failure.where, "out of memory");
  } catch (const std::exception& e) {
    failure.set(failure.where, e.what());
  } catch (...) {
    failure.set(failure.where, "unknown error");
  }
}

inline void raise(const Failure& failure) {
  if (failure.failed) Rf_errorcall(R_NilValue, "%s", failure.message);
}

}  // namespace tvr

#endif  // TAVOLIMBRA_R_GLUE_HPP
