// module corefile
