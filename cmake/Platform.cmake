# The one platform choice of the build. hushkey_platform is what the audio
# layer, the sounds and the entry call: the real Windows libraries on Windows,
# our stand-in's runtime everywhere else. hushkey_audio_system is what the
# executable runs on: Windows itself, or the stand-in's choice between the
# simulated audio system and a PulseAudio server.
if(WIN32)
  add_library(hushkey_platform INTERFACE)
  target_link_libraries(hushkey_platform INTERFACE ole32 uuid winmm)
  target_compile_definitions(hushkey_platform INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  add_library(hushkey_audio_system INTERFACE)
else()
  add_subdirectory(platform-standin)
endif()
add_library(hushkey::platform ALIAS hushkey_platform)
