// module hw_common
