// The open-file picker's view: drawn every GUI frame by a page while the
// picker is open.
#pragma once

void file_picker_draw();
