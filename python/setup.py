"""Builds the Python package vurovi from the source tree it lives in.

The extension compiles the library's own sources (lib/, codec/) in, so that
`pip install ./python` needs nothing but a C++ compiler and python3-dev: no CMake build
before it, no installed libvurovi, and the wheel carries everything it runs.

Environment:
  VUROVI_PYTHON_BUILD_DIR     where setuptools builds (default: python/build)
  VUROVI_WARNINGS_AS_ERRORS   1: compiler warnings are errors, as in the project's CI
"""
import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARY_SOURCES = [
    "lib/vurovi.cpp",
    "lib/widen.cpp",
    "lib/row_reader.cpp",
    "codec/title_header.cpp",
    "codec/row_decoder.cpp",
    "codec/title_encoder.cpp",
]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(vurovi VERSION (\d+)\.(\d+)\.(\d+)", text, re.M)
    if match is None:
        raise SystemExit("setup.py: no project(vurovi VERSION x.y.z) in " + str(ROOT))
    return match.groups()


VERSION = project_version()


class BuildExt(build_ext):
    """Writes vurovi_version.h (CMake's configure_file) into the build folder first."""

    def run(self):
        include = Path(self.build_temp) / "include"
        (include / "vurovi").mkdir(parents=True, exist_ok=True)
        template = (ROOT / "include/vurovi/vurovi_version.h.in").read_text(encoding="utf-8")
        for name, value in zip(("MAJOR", "MINOR", "PATCH"), VERSION):
            template = template.replace("@PROJECT_VERSION_%s@" % name, value)
        template = template.replace("@PROJECT_VERSION@", ".".join(VERSION))
        header = include / "vurovi/vurovi_version.h"
        if not header.exists() or header.read_text(encoding="utf-8") != template:
            header.write_text(template, encoding="utf-8")
        # The module exports its init function alone, not the library's vurovi_*: a program
        # may also load libvurovi.so itself (a GTK program with the image loader, say).
        exports = Path(self.build_temp) / "exports.map"
        exports.write_text("{ global: PyInit__vurovi; local: *; };\n", encoding="utf-8")
        for extension in self.extensions:
            extension.include_dirs.append(str(include))
            extension.extra_link_args.append("-Wl,--version-script=" + str(exports))
        super().run()


build_dir = Path(os.environ.get("VUROVI_PYTHON_BUILD_DIR", HERE / "build")).resolve()
compile_args = [
    "-std=c++17",
    "-Wall",
    "-Wextra",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    "-g0",  # a quarter of the size; the wheel is for use, not for debugging
    # No path of this machine in the binary: two folders build the same wheel.
    "-ffile-prefix-map=%s/=" % ROOT,
    "-ffile-prefix-map=%s/=build/" % build_dir,
]
if os.environ.get("VUROVI_WARNINGS_AS_ERRORS") == "1":
    compile_args.append("-Werror")

extension = Extension(
    "vurovi._vurovi",
    # setuptools wants sources as given relative to setup.py; the library's lie beside it.
    sources=["src/vurovi/_vurovi.cpp"] + [os.path.relpath(ROOT / s, HERE) for s in LIBRARY_SOURCES],
    include_dirs=[str(ROOT / "include"), str(ROOT)],
    # A change to any of these rebuilds the module (setuptools does not follow includes).
    depends=[os.path.relpath(p, HERE) for d in ("include/vurovi", "lib", "codec")
             for p in sorted((ROOT / d).glob("*.h"))] + ["setup.py"],
    extra_compile_args=compile_args,
    language="c++",
)

setup(
    name="vurovi",
    version=".".join(VERSION),
    description='Read and write "Vesk Title(4bit)" title images (QV27), with a Pillow plug-in',
    long_description=(HERE / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.11",
    package_dir={"": "src"},
    packages=["vurovi"],
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
    extras_require={"pillow": ["Pillow"], "numpy": ["numpy"]},
    zip_safe=False,
    options={
        "build": {"build_base": str(build_dir)},
        "egg_info": {"egg_base": str(build_dir)},
    },
)
