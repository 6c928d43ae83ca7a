/* The most memory QREDIR keeps resident, PSP and stack included, in bytes: each limit some hundreds of
   bytes above what the build measures (docs/measurements.md), so a compiler's update or a small change
   does not break the build, while a real growth does. The one place the limits are written: qredir.ld
   asserts them, the DOSBox test of the gateway link reads them from here, the README points here. */
/* With the gateway link. */
GATEWAY_LIMIT = 5632;
/* With the IP link over SLIP (the goal is 6 KiB). Both IP limits 1008 bytes higher for the SNTP exchange
   object the stand-in transport drives too, its headroom as before. */
SLIP_LIMIT = 16368;
/* With the IP link on a packet driver (the goal is 8 KiB). */
PACKET_LIMIT = 21488;
