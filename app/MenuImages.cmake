# The menu images as a small library of their own, for tests and tools that need the images without
# the controller.

# Images compiled into the resource ":/images/<name>.svg"; MenuImages registers the resource itself.
add_library(tw_menu_images STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MenuImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuImages.h
  ${PROJECT_SOURCE_DIR}/resources/images.qrc
)
# Svg: the SVG icon engine plug-in must be present at run time.
target_link_libraries(tw_menu_images PUBLIC Qt6::Gui PRIVATE Qt6::Svg)
