#pragma once
// OpenGL 3.3 core for the viewer: the system's GL library exports every entry point, so the
// prototypes are used directly (GL_GLEXT_PROTOTYPES is set for the viewer's build).
#include <GL/gl.h>
#include <GL/glext.h>
