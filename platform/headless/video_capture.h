#pragma once
// The headless machine's camera: films the screen into the video file of --video while the
// program runs.
//
// The video has one picture for each frame the program presents, taken right after the
// frame went to display memory. While the program waits for a key (the sky view), the screen
// shows what the program left there, the sky picture; each round of that wait (one pc_idle)
// stands for one frame time and adds one picture of the screen as it stands. With --hd the
// pictures are the HD frame buffer's instead, at its size. So a video at
// the viewer's pace plays in real time as long as a round of waiting counts one frame time.
//
// The file is written under a temporary name in the target's folder and gets its own name
// only when it is complete; a run that fails or is ended by a signal leaves nothing, and a
// file that was there before is only ever replaced by a complete video.
#include <cstdint>

#include "platform/headless/video_options.h"

// Opens the encoder and the temporary file before the first frame. `frames_expected` is how
// many pictures the script implies, its frames and the rounds of waiting it records (for the
// progress line, which counts both as frames of the video). Returns 0, or 1 with a one-line
// reason in `message`: the file cannot be created, the encoder is missing, the target
// exists and is not a regular file.
int video_capture_start(const video_request& request, int64_t frames_expected,
                        std::string* message);

// Whether a video is being filmed.
bool video_capture_running();

// One picture of the screen as it stands, after a frame the program presented or for a round
// of waiting. A file that cannot be written ends the process: the message on stderr, the
// temporary file removed, exit status 3.
void video_capture_picture();

// The run is over: the encoder drained, the file completed and given its name. A failure
// ends the process like one in video_capture_picture.
void video_capture_end();

// The exit status of a video that could not be written.
constexpr int video_write_failed = 3;
