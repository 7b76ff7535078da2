// module hw_headless
