// Archive member (built as Thumb) that calls into another member.
int one(void);
int two(int x);
int three(void) { return one() + two(1); }
