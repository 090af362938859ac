"""The release tools of digit-report: what builds the notices, the SBOMs and the provenance of a
release, makes the sysroots, fetches sources and checks a release, by concern:

- `errors`: a failure that ends a tool with one line, and the subprocesses that it runs;
- `identity`: the facts named once (the project, the supplier, the distribution, the commit's
  time, the artifacts' names);
- `digests`: the digests of files and of npm's integrity strings;
- `purl`: package URLs, one form for the SBOMs and the provenance alike;
- `npm`: package-lock.json;
- `debian`: a private apt state, dpkg's answers, .dsc files, .debs and source packages;
- `presets`: the platforms and lanes, read from the CMake presets;
- `archive_readme`, `notices`, `sbom`, `provenance`: the views of a release;
- `sysroot`, `sources`, `verify`: the trees that cross builds link against, the C library's
  source, and the checks of a downloaded release.

The files in packaging/ beside this package are the entry points, each a few lines over it.
"""
