// The cache engine that the load job and the resource requests consult: the
// process-wide engine, unless one was put in its place (tests give each
// suite an engine over a folder of its own).
#pragma once

class MCacheEngine;

MCacheEngine* activeCacheEngine();
// Null goes back to the process-wide engine. The caller keeps the engine
// alive while it is in use.
void setActiveCacheEngine(MCacheEngine* engine);
