#include "display/translate.h"

#include "display/output.h"
#include "platform/platform.h"
#include "runtime/util.h"

namespace bc {

void translate(Str255& text) {
    if (text.size() < 3) return;
    // A plain lookup at every call; nothing is cached.
    Text<20> v(dos_env("QUOTRNS"));
    upcase_text(v);
    if (v == "ON") {
        display_raw("{" + text + "}");
        newline();
    }
}

}  // namespace bc
