add_compile_options(-Wall -Wextra -pedantic)
if(TARNWICK_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_definitions(QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)

# What players run (scripts/run, the package) gets the usual hardening: checked buffer functions,
# stack canaries and stack-clash probes, control-flow protection, position-independent executables
# and a read-only relocation table bound at start.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES C CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "position-independent executables are not supported here: ${pie_message}")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
    -fcf-protection)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

if(TARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TARNWICK_SANITIZE_THREAD)
  if(TARNWICK_SANITIZE OR TARNWICK_FUZZ)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  # GCC warns for every file that includes Boost.Asio, whose fenced blocks use
  # std::atomic_thread_fence (not modelled by ThreadSanitizer); its scheduler orders its hand-overs
  # with its mutex, which ThreadSanitizer does see.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# Fuzz targets build with clang; the libraries they use carry fuzzer coverage too.
if(TARNWICK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
