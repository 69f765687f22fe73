// Unattended runs for the smoke test and for screenshots, switched on by environment variables:
//   TW_SMOKE_TEST_OUTPUT=FILE  once the command line's capture is listed, select its first frame,
//                              write "rows=R nodes=N" to FILE and quit;
//   TW_SCREENSHOT=FILE.png     once loaded, select frame TW_SCREENSHOT_ROW (default 0), open its
//                              decode tree, save a picture of the window and quit
//                              (TW_SCREENSHOT_SIZE=WxH sets the window's size first,
//                              TW_SCREENSHOT_NODE=text selects the first tree node so named).
#pragma once

namespace tw::gui {

class TFormMain;
void StartTestModes(TFormMain& window);

}  // namespace tw::gui
