#pragma once
// Marks a dialogue step as under way, and clears the mark on every way out of it, exceptions
// included: a step that ends the clean must not be re-entered from the handler it runs in.

namespace plsr {

class StepGuard {
public:
    explicit StepGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~StepGuard() { flag_ = false; }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

private:
    bool& flag_;
};

} // namespace plsr
