// VantelPlayer, the messenger's player host: reads its switches, opens the
// process log, installs the crash reporter, sets the media SDK up, connects
// to the messenger and runs the UI loop.
//
//   VantelPlayer --vantel_pid=<messenger pid> --process_name=<name> [--rpc_timeout=<ms>]
//                [--hlog_path=<folder>] [--hlog_prefix=<prefix>]
//
// Exit status: 3 when the messenger is lost, 255 (-1) when start-up fails.
#include "apps/player/host/PlayerHostMain.h"

int main(int argc, char** argv) { return player_host::playerHostMain(argc, argv); }
