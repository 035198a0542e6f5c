# The package compiles the library's sources with R's toolchain: its adaptive results must
# be the shared library's to the bit. TAVOLIMBRA_LIBRARY names libtavolimbra.so (CTest sets
# it).

test_that("the package's adaptive results are the shared library's bits", {
  path <- Sys.getenv("TAVOLIMBRA_LIBRARY")
  skip_if(path == "", "TAVOLIMBRA_LIBRARY is not set")
  dll <- dyn.load(path)
  on.exit(dyn.unload(path))
  shared_sadmvn <- getNativeSymbolInfo("sadmvn_", dll)$address
  shared_sadmvt <- getNativeSymbolInfo("sadmvt_", dll)$address

  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  tab <- tab[tab$n >= 3, ]  # fewer variables are answered directly, not by the drivers
  for (i in seq_len(nrow(tab))) {
    r <- tab[i, ]
    lower <- numbers(r$lower)
    upper <- numbers(r$upper)
    corr <- unpack_correlation(numbers(r$corr), r$n)
    kinds <- ifelse(is.finite(lower), ifelse(is.finite(upper), 2L, 1L),
                    ifelse(is.finite(upper), 0L, -1L))
    lower[!is.finite(lower)] <- 0
    upper[!is.finite(upper)] <- 0
    common <- list(lower = lower, upper = upper, kinds = as.integer(kinds),
                   corr = as.double(t(corr)[upper.tri(corr)]), maxcalls = 100000L,
                   abstol = rectangle_tolerance(r), reltol = 0, errest = double(1), value = double(1),
                   status = integer(1))
    shared <- if (r$family == "normal") {
      do.call(.C, c(list(shared_sadmvn, n = as.integer(r$n)), common))
    } else {
      do.call(.C, c(list(shared_sadmvt, n = as.integer(r$n), nu = as.integer(r$nu)), common))
    }
    args <- list(numbers(r$lower), numbers(r$upper), corr = corr, maxevals = 100000,
                 abstol = rectangle_tolerance(r), method = "adaptive")
    mine <- if (r$family == "normal") do.call(tv_pmvn, args)
            else do.call(tv_pmvt, c(args, df = r$nu))
    expect_identical(attr(mine, "method"), "adaptive", info = paste("row", i))
    expect_identical(as.vector(mine), shared$value, info = paste("row", i))
    expect_identical(attr(mine, "error"), shared$errest, info = paste("row", i))
  }
})
