library(testthat)
library(tavolimbra)

test_check("tavolimbra")
