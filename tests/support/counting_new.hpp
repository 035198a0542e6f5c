// Replaces the global operator new and delete of a test program with ones that count the
// allocations made while `counting_new::counting` is set (the window is opened and closed
// by the test on one thread). Include it in exactly one source file of a program.
#pragma once

#include <cstdlib>
#include <new>

namespace counting_new {

inline bool counting = false;
inline long allocations = 0;

inline void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace counting_new

void* operator new(std::size_t size) { return counting_new::allocate(size); }
void* operator new[](std::size_t size) { return counting_new::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
