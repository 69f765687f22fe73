// Writing a flow's rendering into a text view, shared by the Data Flows page and the loopback
// monitor's session view.
#pragma once

#include "core/flows/flow_view.h"

class QTextEdit;

namespace tw::gui {

// Replaces the view's text with the rendering: one paragraph per run in the run's colour and the
// format's font, line breaks inside a run kept in its paragraph, the cursor at the start.
void ShowFlowRendering(QTextEdit* view, const TFlowRendering& rendering,
                       const TFlowViewStyle& style, TFlowFormat format);

}  // namespace tw::gui
