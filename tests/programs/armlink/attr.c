/* One small function and some data per object; NAME differs per build so
   that the objects link together. */
int NAME_DATA;
static int table[4] = {1, 2, 3, 4};

int NAME(int x) { return table[x & 3] * 3 + x; }
