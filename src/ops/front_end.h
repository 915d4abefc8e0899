#pragma once
#include <string>
#include <string_view>

#include "console/diagnostic.h"

// Where an operation's answers come from and its messages go when it is run
// from the command line instead of the menu. The operations do not know the
// difference: they ask and report through the helpers of operation_support,
// which turn to the console dialogue when a session has no front end.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The next input name, in the order the operation asks for its inputs.
  virtual std::string next_name() = 0;

  // Where the output named `name` goes.
  virtual std::string output_path(const std::string& name) = 0;

  // Whether an output that already exists may be replaced; when not, it is
  // left as it is and the input fails.
  virtual bool replaces_outputs() const = 0;

  // The operation gave up, or did less than asked: the menu's message for
  // it, without its line end, and why.
  virtual void failed(std::string_view message, const Reason& reason) = 0;

  // An output is complete at `path`.
  virtual void made(const std::string& path) = 0;
};
