# The picture-sequencing camera owner, one library for the engine's tests,
# the receive-path fuzzer and the engine benchmark; included by tests/support
# and by bench (which builds without the tests too), defined once.
if(NOT TARGET kmpicturesequence)
  add_library(kmpicturesequence STATIC ${CMAKE_CURRENT_LIST_DIR}/PictureSequenceOwner.cpp)
  target_include_directories(kmpicturesequence PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kmpicturesequence PUBLIC kmcamera kmplatform)
  set_target_properties(kmpicturesequence PROPERTIES AUTOMOC OFF)
endif()
