// The bytes every program that can install the tool's link carries, so that a
// copy of our own tool can be told from someone else's file (see
// CommandLineTool::isCopyOfTool). Free of any library: the tool's smallest
// program carries it too.
#pragma once

namespace kestrin::CommandLineTool {

inline constexpr char kToolMark[] = "kestrin/command-link/7f3a9c";

} // namespace kestrin::CommandLineTool
