// Refuses to build under fast-math: the library's results are fixed to the bit and rely on
// IEEE semantics (NaN tests, no reassociation). A user's compiler flags come after the
// package's, so this is where such a flag would show; every C++ file gets the same flags.
#if defined(__FAST_MATH__)
#error "tavolimbra must not be compiled with fast-math optimisations"
#endif
