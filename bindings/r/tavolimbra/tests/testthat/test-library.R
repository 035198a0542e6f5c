# The package compiles the library's sources with R's toolchain; its results must be the
# shared library's to the bit. TAVOLIMBRA_LIBRARY names libtavolimbra.so (CTest sets it).

test_that("the package computes the same bits as the shared library", {
  path <- Sys.getenv("TAVOLIMBRA_LIBRARY")
  skip_if(path == "", "TAVOLIMBRA_LIBRARY is not set")
  dll <- dyn.load(path)
  on.exit(dyn.unload(path))
  shared_sadmvn <- getNativeSymbolInfo("sadmvn_", dll)$address
  shared_sadmvt <- getNativeSymbolInfo("sadmvt_", dll)$address
  shared_smvbvt <- getNativeSymbolInfo("smvbvt_", dll)$address

  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  for (i in seq_len(nrow(tab))) {
    r <- tab[i, ]
    lower <- numbers(r$lower)
    upper <- numbers(r$upper)
    corr <- unpack_correlation(numbers(r$corr), r$n)
    kinds <- ifelse(is.finite(lower), ifelse(is.finite(upper), 2L, 1L),
                    ifelse(is.finite(upper), 0L, -1L))
    lower[!is.finite(lower)] <- 0
    upper[!is.finite(upper)] <- 0
    packed <- if (r$n > 1) t(corr)[upper.tri(corr)] else 0
    common <- list(lower = lower, upper = upper, kinds = as.integer(kinds),
                   corr = as.double(packed), maxcalls = 100000L,
                   abstol = rectangle_tolerance(r), reltol = 0,
                   errest = double(1), value = double(1), status = integer(1))
    shared <- if (r$family == "normal") {
      do.call(.C, c(list(shared_sadmvn, n = as.integer(r$n)), common))
      } else {
      do.call(.C, c(list(shared_sadmvt, n = as.integer(r$n), nu = as.integer(r$nu)), common))
    }
    mine <- reference_rectangle(r)
    expect_identical(as.numeric(mine), shared$value, info = paste("row", i))
    expect_identical(attr(mine, "error"), shared$errest, info = paste("row", i))
  }

  biv <- reference_table("host_bivariate.csv")
  biv <- biv[biv$family == "t" & is.finite(biv$l1) & is.finite(biv$u1) &
             is.finite(biv$l2) & is.finite(biv$u2), ]
  for (i in seq_len(nrow(biv))) {
    r <- biv[i, ]
    shared <- .C(shared_smvbvt, value = double(1), nu = as.integer(r$nu),
                 lower = c(r$l1, r$l2), upper = c(r$u1, r$u2), kinds = c(2L, 2L),
                 rho = r$rho)$value
    expect_identical(tv_bivariate_t(c(r$l1, r$l2), c(r$u1, r$u2), r$rho, r$nu), shared)
  }
})
