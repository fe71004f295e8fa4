# Turns the file IN into a C++ source OUT that defines orvik::browserPage, the bytes
# of the file unchanged.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR n "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the browser page; do not edit.\n#include <string_view>\nnamespace orvik {\nstatic const unsigned char kPage[] = {\n${bytes}0};\nextern const std::string_view browserPage(reinterpret_cast<const char*>(kPage), ${n});\n}  // namespace orvik\n")
