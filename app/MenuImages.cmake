#The menu images and the game configuration reader, as two small libraries.Included from
#app / CMakeLists.txt(and from tests that need them before the app folder exists); safe to include twice.
include_guard(GLOBAL)

#Images compiled into the resource ":/images/<name>.svg"; MenuImages registers the resource itself.
    add_library(tw_menu_images STATIC $ { CMAKE_CURRENT_LIST_DIR } / MenuImages.cpp $ { CMAKE_CURRENT_LIST_DIR }
        / MenuImages.h $ { PROJECT_SOURCE_DIR } / resources / images.qrc)
        target_include_directories(tw_menu_images PUBLIC $ { CMAKE_CURRENT_LIST_DIR })
#Svg : the SVG icon engine plug - in must be present at run time.
            target_link_libraries(tw_menu_images PUBLIC Qt6::Gui PRIVATE Qt6::Svg)

#Needs no widgets.
                add_library(tw_game_config STATIC $ { CMAKE_CURRENT_LIST_DIR }
                    / GameConfig.cpp $ { CMAKE_CURRENT_LIST_DIR } / GameConfig.h)
                    target_include_directories(tw_game_config PUBLIC $ { CMAKE_CURRENT_LIST_DIR })
                        target_link_libraries(tw_game_config PUBLIC Qt6::Core)
