/* The tray image, compiled into the program as the PNG file it is. */
    .section .rodata
    .global brivan_tray_icon_png
    .type brivan_tray_icon_png, @object
    .balign 16
brivan_tray_icon_png:
    .incbin BRIVAN_TRAY_ICON_FILE
brivan_tray_icon_png_end:
    .global brivan_tray_icon_png_size
    .type brivan_tray_icon_png_size, @object
    .balign 8
brivan_tray_icon_png_size:
    .quad brivan_tray_icon_png_end - brivan_tray_icon_png
    .section .note.GNU-stack,"",@progbits
