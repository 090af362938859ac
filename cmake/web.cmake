# The web archive: a static site that runs the WebAssembly module in a browser, in a terminal
# of its own. Built by the `web` preset, on top of the WebAssembly build, whose module it
# carries as it is; its pages and scripts come from web/, and the JavaScript packages that the
# page carries from web/package-lock.json, installed with npm into this build folder.
if(NOT WASI)
  message(FATAL_ERROR "The web archive carries the WebAssembly module: build it with the wasm32-wasi toolchain")
endif()
set(DIGIT_REPORT_WEB_NPM "${PROJECT_BINARY_DIR}/web-npm")
if(NOT EXISTS "${DIGIT_REPORT_WEB_NPM}/node_modules/.package-lock.json"
   OR "${PROJECT_SOURCE_DIR}/web/package-lock.json" IS_NEWER_THAN "${DIGIT_REPORT_WEB_NPM}/package-lock.json")
  # As the release tools are installed: no install script runs, npm's cache stays in this
  # build folder, and DIGIT_REPORT_NPM, where it is set, installs from a release's tarballs.
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/packaging/bin/node-tools" web "${DIGIT_REPORT_WEB_NPM}"
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endif()
set(web_modules "${DIGIT_REPORT_WEB_NPM}/node_modules")

install(FILES web/boot.js web/app.js web/engine.js web/worker.js web/style.css web/favicon.svg
        DESTINATION . COMPONENT web)
# The page names the module's size and SHA-256, as the archive holds it (stripped, by the
# program's component, installed before this one), so that the page knows a download that
# broke off or changed.
install(CODE "set(site \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(SIZE \"\${site}/digit-report.wasm\" MODULE_SIZE)
  file(SHA256 \"\${site}/digit-report.wasm\" MODULE_SHA256)
  configure_file(\"${PROJECT_SOURCE_DIR}/web/index.html\" \"\${site}/index.html\" @ONLY)
  file(CHMOD \"\${site}/index.html\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
  COMPONENT web)
# The licence once more, as text that a browser shows rather than downloads.
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT web)
install(FILES "${web_modules}/@xterm/xterm/lib/xterm.mjs" "${web_modules}/@xterm/xterm/css/xterm.css"
              "${web_modules}/@xterm/addon-unicode11/lib/addon-unicode11.mjs"
        DESTINATION vendor/xterm COMPONENT web)
install(DIRECTORY "${web_modules}/@bjorn3/browser_wasi_shim/dist/" DESTINATION vendor/browser_wasi_shim
        COMPONENT web FILES_MATCHING PATTERN "*.js")
