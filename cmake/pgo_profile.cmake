# cmake -DPROFILE=DIR -DSTAMP=FILE -P pgo_profile.cmake
# After the training run: touches STAMP when it left counts files in PROFILE, and fails when it
# left none (the copies would then no longer count under the libraries' names).
file(GLOB counts "${PROFILE}/*.gcda")
if(NOT counts)
  message(FATAL_ERROR "The replay parse's training left no counts in ${PROFILE}")
endif()
file(TOUCH "${STAMP}")
