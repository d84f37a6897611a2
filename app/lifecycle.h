#pragma once
// The program: start-up, the frame loop and shutdown. Returns the exit status.
int flyover_main();
