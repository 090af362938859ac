"""The release tools of digit-report: what builds the notices, the SBOMs and the provenance of a
release, makes the sysroots and the build environment, fetches sources, moves the version and
checks a release, by concern, each module importing only those above it in this list:

- `errors`: a failure that ends a tool with one line, and the subprocesses that it runs;
- `identity`: the facts named once (the project, the supplier, the distribution, from
  packaging/data/identity.json, which packaging/sbom/sbom.cjs reads too; the commit's time, the
  artifacts' names, the version of unreleased work);
- `digests`: the digests of files and of npm's integrity strings;
- `schemas`: the JSON files between the tools, held to their schemas in packaging/data/schemas/;
- `purl`: package URLs, one form for the SBOMs and the provenance alike;
- `licences`: the licences of the Debian packages that a release names without linking them;
- `npm`: package-lock.json;
- `bump_version`: a new version, written everywhere a release names it;
- `presets`: the lanes and the artifacts, read from the CMake presets;
- `platforms`: packaging/data/platforms.json, the table of platforms, the presets it makes and its
  rows held to each other and to the other presets;
- `lock`: packaging/data/sysroot.lock.json, and the checks against it;
- `apt`: the Debian releases' suites, the host's apt sources, an apt state of a tool's own,
  and the archive's indexes under it;
- `debian`: dpkg's answers (what is installed, which package holds a file), .dsc files, .debs
  and source packages;
- `record`: the build record that each release build writes when it is configured, and what
  its pack recorded;
- `archives`: the tars that a release carries for its rebuild, and their manifests;
- `platform_files`: what the table makes, written or checked together: the Linux presets,
  needs.txt's compilers, and the documents' tables, with the C library that the lock names;
- `archive_readme`, `notices`, `provenance`: the views of a release (packaging/sbom/sbom.cjs writes
  the SBOMs);
- `sysroot`, `sources`: the trees that cross builds link against, and the C library's source;
- `buildenv`: a Debian made fresh with mmdebstrap from a package list, and runs in it;
- `builds`: one preset built where its platform is built, here or in its release's build
  environment (packaging/bin/build);
- `verify`: the checks of a downloaded release, and its rebuild.

The entry points, each a few lines over it, are in packaging/bin/ beside this package; the data
that the modules read is in packaging/data/.
"""
