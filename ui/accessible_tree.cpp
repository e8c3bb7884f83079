/*
 * Gives each drawn control a node in the same order, filling in names and texts from neighbouring
 * labels, and joins a screen's leading labels into its announcement.
 */
#include "ui/accessible_tree.h"

namespace ondrel {

std::vector<AccessibleNode> accessibleNodes(const std::vector<DrawnControl>& controls) {
    std::vector<AccessibleNode> nodes;
    nodes.reserve(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        AccessibleNode node{controls[i], {}};
        const bool labelAfter = i + 1 < controls.size() && controls[i + 1].role == ControlRole::Label;
        const bool labelBefore = i > 0 && controls[i - 1].role == ControlRole::Label;
        if (node.control.role == ControlRole::ProgressBar && labelAfter) node.text = controls[i + 1].name;
        if (node.control.role == ControlRole::TextEntry) {
            // An entry's drawn name is what it holds, so it becomes the text, and the label before
            // it supplies the name, or nothing does.
            node.text = node.control.name;
            node.control.name = labelBefore ? controls[i - 1].name : std::string();
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::string screenAnnouncement(const std::vector<AccessibleNode>& nodes) {
    std::string said;
    for (const AccessibleNode& node : nodes) {
        // Labels "Update" and "Ready" before a button give "Update. Ready"; a screen that starts
        // with a button gives an empty string.
        if (node.control.role != ControlRole::Label) break;
        if (!said.empty()) said += ". ";
        said += node.control.name;
    }
    return said;
}

}  // namespace ondrel
