#!/usr/bin/env Rscript
# Many rectangle probabilities split over R's own parallel engine: the problems are cut into
# chunks, each chunk is one tv_pmvn call in a worker process (forked with mclapply, or a
# PSOCK cluster of R processes on this machine), and the chunks are put back together. Each
# probability is deterministic and independent of the others, so the result is the same to
# the bit as one call in one process; the script checks that and prints the throughputs.
#
# usage: Rscript examples/parallel.R [problems = 100000] [workers = min(8, cores)] [fork|psock]

# `count` rectangles in n variables with limits drawn from a fixed seed, all with one
# equicorrelation matrix, as in a likelihood over many records.
make_problems <- function(count, n = 4L, rho = 0.5, seed = 20261222L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  centre <- matrix(stats::rnorm(count * n), count, n)
  width <- matrix(stats::runif(count * n, 0.5, 3), count, n)
  corr <- matrix(rho, n, n)
  diag(corr) <- 1
  list(lower = centre - width / 2, upper = centre + width / 2, corr = corr)
}

# One process: one thread, or the package's own pool of threads.
solve_serial <- function(problems, abstol = 1e-5, threads = 1L) {
  tavolimbra::tv_pmvn(problems$lower, problems$upper, corr = problems$corr, abstol = abstol,
                      threads = threads)
}

# The same problems in `workers` chunks on R's parallel workers.
solve_parallel <- function(problems, workers, engine = c("fork", "psock"), abstol = 1e-5) {
  engine <- match.arg(engine)
  rows <- nrow(problems$lower)
  chunks <- split(seq_len(rows), cut(seq_len(rows), workers, labels = FALSE))
  one <- function(i) {
    tavolimbra::tv_pmvn(problems$lower[i, , drop = FALSE], problems$upper[i, , drop = FALSE],
                        corr = problems$corr, abstol = abstol)
  }
  parts <- if (engine == "fork") {
    parallel::mclapply(chunks, one, mc.cores = workers, mc.preschedule = FALSE)
  } else {
    cluster <- parallel::makePSOCKcluster(workers)
    on.exit(parallel::stopCluster(cluster))
    parallel::clusterExport(cluster, c("problems", "abstol"), envir = environment())
    parallel::parLapply(cluster, chunks, one)
  }
  failed <- vapply(parts, inherits, NA, "try-error")
  if (any(failed)) stop(parts[[which(failed)[1L]]])
  join(parts)
}

# Chunks back into one result with the attributes of a single call.
join <- function(parts) {
  attrs <- c("error", "status", "evaluations", "method")
  out <- unlist(lapply(parts, as.vector), use.names = FALSE)
  for (a in attrs) attr(out, a) <- unlist(lapply(parts, attr, a), use.names = FALSE)
  out
}

main <- function(args = commandArgs(trailingOnly = TRUE)) {
  count <- if (length(args) >= 1L) as.integer(args[1L]) else 100000L
  workers <- if (length(args) >= 2L) as.integer(args[2L]) else
    min(8L, parallel::detectCores())
  engine <- if (length(args) >= 3L) args[3L] else "fork"
  problems <- make_problems(count)
  serial_time <- system.time(serial <- solve_serial(problems))[["elapsed"]]
  parallel_time <- system.time(
    spread <- solve_parallel(problems, workers, engine))[["elapsed"]]
  threaded_time <- system.time(
    threaded <- solve_serial(problems, threads = workers))[["elapsed"]]
  cat(sprintf("%d problems of %d variables\n", count, ncol(problems$lower)))
  line <- function(label, seconds) {
    cat(sprintf("%-24s %7.2f s %9.0f problems/s  (%.2f x one process)\n", label, seconds,
                count / seconds, serial_time / seconds))
  }
  line("one process, 1 thread:", serial_time)
  line(sprintf("%d %s workers:", workers, engine), parallel_time)
  line(sprintf("one process, %d threads:", workers), threaded_time)
  same <- identical(serial, spread) && identical(serial, threaded)
  cat(sprintf("identical to one process: %s\n", same))
  cat(sprintf("converged: %d of %d\n", sum(attr(serial, "status") == "converged"), count))
  if (!same) quit(status = 1)
}

if (sys.nframe() == 0L) main()
