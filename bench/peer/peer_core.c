/* Wraps the peer interpreter core (from ../shared/peers, never copied here) behind three plain
   functions, so the side-by-side bench can run it in the same process as ours. Built only when
   that folder is present. */
#include "octo_emulator.h"

static octo_emulator peer;

void peer_load(const unsigned char *program, unsigned size, int quirk_clip) {
  octo_options options;
  octo_default_options(&options);
  options.q_clip = (char)quirk_clip;
  octo_emulator_init(&peer, (char *)program, size, &options, NULL);
}

/* Runs n instructions, one call each, as a frame loop would. */
void peer_run(long n) {
  for (long k = 0; k < n; k++) octo_emulator_instruction(&peer);
}

unsigned peer_register(int n) { return peer.v[n & 15]; }
