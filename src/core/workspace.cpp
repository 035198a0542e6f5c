// The workspace: one heap block with the classic drivers' state (about 170 KB, zero when
// created and left zero by every driver call) and the standardised problem's arrays.
#include "core/internal.hpp"

namespace tavolimbra {

Workspace::Workspace() : state_(new State()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

Workspace::State& Workspace::state() {
  if (!state_) state_.reset(new State());
  return *state_;
}

}  // namespace tavolimbra
