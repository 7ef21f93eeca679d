# The face library and its three models, built into the program from the npm package that
# scripts/setup installs (its tarball checked by npm against third_party/package-lock.json). Each
# file is checked again here against the digest it had when we pinned the version, so a changed
# copy on disk stops the build instead of reaching the face page. Nothing is downloaded at run time.
set(TROVARA_FACE_API_DIR ${CMAKE_SOURCE_DIR}/third_party/node_modules/@vladmandic/face-api)
set(TROVARA_FACE_API_FILES
  "LICENSE"
  "dist/face-api.js=0160f7af3a8c78cece45c7ecc765383bad74becfd438bb787cdd627b2d6f2cf6"
  "model/tiny_face_detector_model-weights_manifest.json=5d1af4849ac48d5b985f4a9b16010c512353ddd6fcc63d50fd0bc9e9e64296e5"
  "model/tiny_face_detector_model.bin=b7503ce7df31039b1c43316a9b865cab6a70dd748cc602d3fa28b551503c3871"
  "model/face_landmark_68_tiny_model-weights_manifest.json=9a1a5dd19fd814fd5095c3cb58f8e0d3193b8c5b9a6715b30a69d559aea31ad4"
  "model/face_landmark_68_tiny_model.bin=b98e9f2f7da76f8a6dda9741a36ed485b224b889d552de2b2c1bb16217f67bfc"
  "model/face_recognition_model-weights_manifest.json=cbaffa501b0b9275a12b63357a6843e7e30c054e1c9151e1a5f879b26e32986b"
  "model/face_recognition_model.bin=b413e420d6840b2775fba32008db6f3cddb07d485967fb42cfcf379c16a8c589")

set(entries "")
foreach(item ${TROVARA_FACE_API_FILES})
  string(REPLACE "=" ";" parts "${item}")
  list(GET parts 0 relative)
  set(path ${TROVARA_FACE_API_DIR}/${relative})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The face library is missing (${path}); run scripts/setup to install third_party/.")
  endif()
  list(LENGTH parts count)
  if(count GREATER 1)
    list(GET parts 1 expected)
    file(SHA256 ${path} actual)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "The face library file ${relative} is not the pinned one (SHA-256 ${actual}).")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  string(REPLACE "dist/" "" alias "${relative}")
  string(APPEND entries "    <file alias=\"${alias}\">${path}</file>\n")
endforeach()
set(TROVARA_FACE_API_QRC ${CMAKE_CURRENT_BINARY_DIR}/trovara_face_api.qrc)
file(WRITE ${TROVARA_FACE_API_QRC}.in "<RCC>\n  <qresource prefix=\"/trovara/face-api\">\n${entries}  </qresource>\n</RCC>\n")
configure_file(${TROVARA_FACE_API_QRC}.in ${TROVARA_FACE_API_QRC} COPYONLY)
# Big resources go straight into an object file instead of an 8 MB C array.
qt_add_big_resources(TROVARA_FACE_API_OBJECTS ${TROVARA_FACE_API_QRC})
target_sources(trovara_gui PRIVATE ${TROVARA_FACE_API_OBJECTS})
