@ An object without any loadable section of non-zero size.
        .section .comment, "", %progbits
        .asciz  "nothing to load"
