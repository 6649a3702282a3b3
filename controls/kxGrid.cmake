# The grid family of the kx control library (unit kxGrid, and the unit
# kxEdit's grid binding and data controllers in kxEditGrid.cpp). kxEdit.h
# declares those over the grid toolkit, so every user of the controls sees
# the grid toolkit's headers.
target_link_libraries(kx_controls PUBLIC tk_grid)
# kxEdit.h declares the grid binding and data controllers, so they build with
# kxEdit's library: its meta-objects refer to their constructors.
target_sources(kx_controls PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kxEditGrid.cpp)

add_library(kx_grid STATIC
  ${CMAKE_CURRENT_LIST_DIR}/kxGrid.h
  ${CMAKE_CURRENT_LIST_DIR}/kxGridBases.h
  ${CMAKE_CURRENT_LIST_DIR}/kxGridItems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kxGridViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kxGridRegister.cpp)
target_include_directories(kx_grid PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kx_grid PUBLIC kx_controls tk_grid tk_db tk_app Qt6::Widgets)
