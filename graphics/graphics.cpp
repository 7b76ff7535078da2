// module graphics
