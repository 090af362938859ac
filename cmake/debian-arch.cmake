# The names of a Debian architecture (deb_arch) that a Linux build goes by: the compiler's
# triple (cross_triple, from DEB_HOST_GNU_TYPE) and the multiarch folders (cross_MULTIARCH).
# i386's compiler is i686-linux-gnu, and its folders i386-linux-gnu: each name from its source.
foreach(name IN ITEMS GNU_TYPE MULTIARCH)
  execute_process(COMMAND dpkg-architecture -a${deb_arch} -qDEB_HOST_${name}
                  OUTPUT_VARIABLE cross_${name} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(cross_triple ${cross_GNU_TYPE})
