"""Builds tavolimbra._core: the binding (src/module.cpp) compiled together with the library's
own sources (src/ and include/ of the repository two levels up, or of TAVOLIMBRA_SOURCE_DIR),
so that the installed package needs no shared library at run time.

The flags are the library's (src/frame/flags.txt): C++20, -O2, -ffp-contract=off, IEEE
semantics throughout, so the extension gives the bits of the CMake build. TAVOLIMBRA_BUILD_JOBS sets the parallel compile
jobs (default 4)."""

import os
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("TAVOLIMBRA_SOURCE_DIR") or HERE.parents[1]).resolve()
# The subsystems of the core library (the CMake target tv_core and what it links).
SUBSYSTEMS = ["univariate", "bivariate", "cubature", "multivariate", "numerics", "lattice",
              "gradient", "tilting", "structure", "core"]

if not (SOURCE / "include" / "tavolimbra" / "tavolimbra.hpp").is_file():
    raise SystemExit(f"the library's sources are not in {SOURCE}: install from the repository "
                     "(pip install ./bindings/python) or set TAVOLIMBRA_SOURCE_DIR")

# The library's compile options, one list per line "name: options" (src/frame/flags.txt,
# which the CMake and R builds read too).
FLAGS = dict(
    (name.strip(), value.split())
    for name, _, value in (
        line.partition(":")
        for line in (SOURCE / "src" / "frame" / "flags.txt").read_text().splitlines()
        if line.strip() and not line.startswith("#")))

LIBRARY_SOURCES = sorted(str(p) for sub in SUBSYSTEMS for p in (SOURCE / "src" / sub).glob("*.cpp"))


class BuildExtension(build_ext):
    """Adds the library's sources when the extension is built: setuptools refuses absolute
    paths among setup()'s arguments, and relative ones that leave this folder would put the
    object files beside the sources; absolute ones given here keep every object under the
    build directory. Python's own flags carry -g; the library is built without debug
    information, which halves the compile time and the size of the extension."""

    def build_extensions(self):
        for ext in self.extensions:
            ext.sources = ext.sources + [s for s in LIBRARY_SOURCES if s not in ext.sources]
        for attr in ("compiler_so", "compiler_cxx", "linker_so"):
            flags = getattr(self.compiler, attr, None)
            if flags:
                setattr(self.compiler, attr, [f for f in flags if f != "-g"])
        super().build_extensions()


ParallelCompile("TAVOLIMBRA_BUILD_JOBS", default=4).install()

extension = Pybind11Extension(
    "tavolimbra._core",
    ["src/module.cpp"],
    include_dirs=[str(SOURCE / "include"), str(SOURCE / "src")],
    define_macros=[("TAVOLIMBRA_BUILDING", None)],
    # The vector kernels dispatch through Highway's runtime (Debian: libhwy-dev).
    libraries=["hwy"],
    extra_compile_args=FLAGS["optimize"] + FLAGS["results"] + FLAGS["warnings"],
    cxx_std=20,
)

setup(packages=["tavolimbra"], package_data={"tavolimbra": ["py.typed", "*.pyi"]},
      ext_modules=[extension], cmdclass={"build_ext": BuildExtension})
