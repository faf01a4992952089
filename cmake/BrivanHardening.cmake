# Debian's hardening flags (what `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives
# on amd64): stack protector and clash protection, control-flow protection, FORTIFY_SOURCE,
# format checks, and RELRO with BIND_NOW. The build's own program is the one the Debian
# package ships (target `deb`), so an ordinary build is hardened; a sanitized build is not,
# since the sanitizers replace the fortified functions and make no package.
if(BRIVAN_SANITIZE)
    set(brivan_harden_default OFF)
else()
    set(brivan_harden_default ON)
endif()
option(BRIVAN_HARDEN "Compile and link with Debian's hardening flags" ${brivan_harden_default})
if(BRIVAN_HARDEN AND BRIVAN_SANITIZE)
    message(FATAL_ERROR "BRIVAN_HARDEN and BRIVAN_SANITIZE exclude each other")
endif()

if(BRIVAN_HARDEN)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                        -Wformat -Werror=format-security)
    # FORTIFY_SOURCE needs an optimizing build; a compiler that sets its own level is
    # overridden rather than warned about.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
