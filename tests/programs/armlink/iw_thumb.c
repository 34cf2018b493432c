/* Thumb caller of an ARM function (interworking). */
int arm_add(int, int);
int thumb_twice(int x) { return arm_add(x, x) ; }
