#pragma once
// The names an animator or a clip player has already reported in the log (an unknown parameter or
// clip), so that each is logged once however often the logic asks for it. Made at the first report:
// most never report one, and an empty record costs one pointer.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class ReportedNames {
public:
    /// True the first time `name` comes (the caller logs it then); false every later time.
    bool firstTime(std::string_view name) {
        if (!names_) names_ = std::make_unique<std::vector<std::string>>();
        if (std::find(names_->begin(), names_->end(), name) != names_->end()) return false;
        names_->emplace_back(name);
        return true;
    }

private:
    std::unique_ptr<std::vector<std::string>> names_;  // none until the first report
};

}  // namespace vm
