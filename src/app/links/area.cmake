# Link pictures render pages in an off-screen web view: the application loads
# the web view module (platform/webview) on its first snapshot and links no
# part of Qt WebEngine itself. Whatever links the application may take one.
add_dependencies(kestrin_app kestrin-webview)
