// The engine's process-wide objects: made in one order at start-up, freed in reverse.
#pragma once

#include <span>

namespace engine {

// One unit's start and stop, for a layer's table of start-up steps.
struct TStartStep {
  void (*start)();
  void (*stop)();
};

// Starts each step in order; when one fails, those started are stopped in reverse and
// the error goes on.
void StartSteps(std::span<const TStartStep> Steps);
// Stops each step in reverse order.
void StopSteps(std::span<const TStartStep> Steps);

// Starts every engine unit in order; raises when already started. When a step fails,
// the steps done so far are undone in reverse before the error goes on.
void StartEngine();
// Stops them in reverse order; harmless when not started.
void StopEngine();

// Holds the engine started for its lifetime: the program's main and each test.
class TEngineSession {
 public:
  TEngineSession() { StartEngine(); }
  ~TEngineSession() { StopEngine(); }
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;
};

}  // namespace engine
