#!/usr/bin/python3
"""Many multivariate t rectangle probabilities over a dask.distributed cluster of local
worker processes, checked bit for bit against the same problems solved in this process.

Every probability is independent and deterministic (the same bits on any machine thread or
process), so scaling out is only a matter of splitting the batch: the problems go to the
workers in chunks of NumPy arrays, each worker solves its chunk with tavolimbra.mvt_cdf on
one thread, and the chunks come back in order. The cluster listens on the loopback
interface only.

usage: /usr/bin/python3 examples/dask_batch.py [--problems 100000] [--workers 4]
       [--chunk 2000] [--no-progress]
(Debian: python3-dask python3-distributed; tavolimbra installed or on PYTHONPATH.)
"""

import argparse
import sys
import time

import numpy as np

import tavolimbra as tv

VARIABLES = 5
COV = np.full((VARIABLES, VARIABLES), 0.4) + 0.6 * np.eye(VARIABLES)


def make_problems(count, seed=2026):
    """Rectangles of five variables with random limits and degrees of freedom."""
    rng = np.random.default_rng(seed)
    upper = rng.uniform(-0.5, 2.5, (count, VARIABLES))
    lower = upper - rng.uniform(0.5, 4.0, (count, VARIABLES))
    lower[rng.random((count, VARIABLES)) < 0.3] = -np.inf
    df = rng.choice([3.0, 5.0, 10.0, np.inf], count)
    return lower, upper, df


def solve(lower, upper, df):
    # The adaptive rule answers these five-variable problems at 1e-4 in about 0.25 ms each,
    # some 36 times faster than the lattice rule that the automatic choice takes from five
    # variables on (one run of 1000 of them).
    return tv.mvt_cdf(upper, df, cov=COV, lower=lower, abs_tol=1e-4, method="adaptive",
                      threads=1)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--problems", type=int, default=100_000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--chunk", type=int, default=2000)
    parser.add_argument("--no-progress", action="store_true")
    args = parser.parse_args(argv)
    from dask.distributed import Client, LocalCluster, progress

    lower, upper, df = make_problems(args.problems)
    start = time.perf_counter()
    single = solve(lower, upper, df)
    single_seconds = time.perf_counter() - start

    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.run(lambda: __import__("tavolimbra"))  # every worker imports it first
        start = time.perf_counter()
        futures = [client.submit(solve, lower[i:i + args.chunk], upper[i:i + args.chunk],
                                 df[i:i + args.chunk], pure=False)
                   for i in range(0, args.problems, args.chunk)]
        if not args.no_progress:
            progress(futures)
            print()
        distributed = np.concatenate(client.gather(futures))
        cluster_seconds = time.perf_counter() - start

    identical = single.shape == distributed.shape and np.array_equal(
        single.view(np.uint64), distributed.view(np.uint64))
    print(f"{args.problems} problems: one process {single_seconds:.2f} s "
          f"({args.problems / single_seconds:.0f}/s), {args.workers} workers "
          f"{cluster_seconds:.2f} s ({args.problems / cluster_seconds:.0f}/s), "
          f"ratio {single_seconds / cluster_seconds:.2f}")
    print("identical bits" if identical else "DIFFERENT results")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
