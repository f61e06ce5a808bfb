#pragma once

class AppServerBase;

// Ends a job's session with its plug-in and deletes the job's server:
// DoneWithImage when the image went back, else CancelImage, sent only
// while the connection lasts. Nothing leaves it; a failure to tell the
// plug-in leaves the plug-in to notice the closed connection.
void ksEndPSSession(AppServerBase* server, bool done) noexcept;
