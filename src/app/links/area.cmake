# Link pictures render pages in an off-screen web view (Qt WebEngine), in the
# application library only; the tool and the core never load it.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineCore WebEngineQuick)
target_link_libraries(kestrin_app PUBLIC Qt6::WebEngineCore Qt6::WebEngineQuick)
