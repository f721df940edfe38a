#pragma once
// Finding the player's rig from NPC code, which runs once per NPC and so must not cost a walk over
// every behaviour of the scene each time.
namespace vm {

class CameraController;
class Engine;

/// The camera controller on the main camera, exactly as CameraController::ofMainCamera finds it.
/// When the first active camera is the main one (the usual scene) it is found at once; otherwise
/// every camera is looked at.
CameraController* mainCameraController(const Engine& engine);

}  // namespace vm
